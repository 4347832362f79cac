object DataModule1: TComponent
  object EchoFunc: TDruvServerCompFunctionZQ
    Connection = SrvConn1
    ObjName = 'Z_PELK_SRVC_ECHO'
    Prepared = True
  end
  object SrvConn1: TDruvServerCompConnectionZQ
    CommandLine.PROGID = 'PELK.COMP.ECHO'
    CommandLine.GWHOST = 'pelkdemo'
    CommandLine.GWSERV = 'sapgw00'
  end
end
