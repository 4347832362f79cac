object DataModule1: TComponent
  object Conn1: TDruvClientCompConnectionZQ
    Connected = True
    LoginPrompt = False
    Params.ASHOST = 'pelkdemo'
    Params.SYSNR = '00'
    Params.CLIENT = '100'
    Params.USER = 'DEMO'
    Params.PASSWD = 'demo'
    Params.LANG = 'EN'
  end
end
